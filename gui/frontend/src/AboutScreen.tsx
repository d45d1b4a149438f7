import { ErrorText, Section } from './components';
import { useCall } from './hooks';

export function AboutScreen() {
  const info = useCall('GetApplicationInfo');
  return (
    <Section title="About pomex">
      <ErrorText error={info.error} />
      <table class="list">
        <tbody>
          {Object.entries(info.data ?? {}).map(([k, v]) => (
            <tr key={k}>
              <th>{k}</th>
              <td>{typeof v === 'object' ? JSON.stringify(v) : String(v)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}
