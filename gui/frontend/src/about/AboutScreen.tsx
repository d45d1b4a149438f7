import { aboutRows } from '../words/about';
import { ErrorText, Section, TechDetails } from '../components/components';
import { useCall } from '../components/hooks';

export function AboutScreen() {
  const info = useCall('GetApplicationInfo');
  return (
    <Section title="About pomex">
      <ErrorText error={info.error} />
      <table class="list" data-testid="about-info">
        <tbody>
          {aboutRows(info.data).map((r) => (
            <tr key={r.label} data-testid="about-row" data-label={r.label}>
              <th>{r.label}</th>
              <td>
                {r.value}
                <TechDetails details={r.details} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}
